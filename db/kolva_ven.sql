-- Schema kolva_ven: products, product receiving, product requisitions.

create schema if not exists kolva_ven;

create table if not exists kolva_ven.produto (
    sequencial_produto bigint not null,
    constraint pk_produto primary key (sequencial_produto)
);
alter table kolva_ven.produto
    add column if not exists codigo_produto               bigint not null,
    add column if not exists descricao                    varchar(200) not null default '',
    add column if not exists codigo_material              bigint,
    add column if not exists codigo_unidade_medida        varchar(6),
    add column if not exists apuracao_quantidade_expedida numeric(1) not null default 0,
    add column if not exists ativo                        numeric(1) not null default 1;
call kolva.ddl_constraint('kolva_ven.produto', 'fk_produto_material',
     'foreign key (codigo_material) references kolva_mat.material (codigo_material)');
call kolva.ddl_constraint('kolva_ven.produto', 'fk_produto_unidade_medida',
     'foreign key (codigo_unidade_medida) references kolva_mat.unidade_medida (codigo_unidade_medida)');
create unique index if not exists ux_produto_codigo on kolva_ven.produto (codigo_produto);
create index if not exists ix_produto_material on kolva_ven.produto (codigo_material);
-- The lookups' word searches, accents and case ignored (kolva.f_unaccent).
drop index if exists kolva_ven.ix_produto_descricao_trgm;
create index if not exists ix_produto_descricao_sem_acento_trgm on kolva_ven.produto
    using gin (kolva.f_unaccent(lower(descricao)) gin_trgm_ops);

------------------------------------------------------------------------------
-- Receiving of products (boxes entered from a supplier's invoice).
create table if not exists kolva_ven.recepcao_produto (
    id_recepcao_produto bigint not null,
    constraint pk_recepcao_produto primary key (id_recepcao_produto)
);
alter table kolva_ven.recepcao_produto
    add column if not exists codigo_empresa integer,
    add column if not exists id_entidade    bigint,
    add column if not exists nota_entrada   bigint,
    add column if not exists serie          varchar(5),
    add column if not exists data_recepcao  timestamp(0) without time zone;

create table if not exists kolva_ven.item_recepcao_produto (
    id_item_recepcao_produto bigint not null,
    constraint pk_item_recepcao_produto primary key (id_item_recepcao_produto)
);
alter table kolva_ven.item_recepcao_produto
    add column if not exists id_recepcao_produto bigint not null,
    add column if not exists sequencial_produto  bigint,
    add column if not exists quantidade          numeric(18,4),
    add column if not exists peso                numeric(18,4);
call kolva.ddl_constraint('kolva_ven.item_recepcao_produto', 'fk_item_recepcao_produto_recepcao',
     'foreign key (id_recepcao_produto) references kolva_ven.recepcao_produto (id_recepcao_produto)');
create index if not exists ix_item_recepcao_produto_recepcao on kolva_ven.item_recepcao_produto (id_recepcao_produto);

------------------------------------------------------------------------------
-- Product requisitions. Keys are drawn by the module from the sequences
-- before the row is saved; the defaults serve other writers.
create sequence if not exists kolva_ven.sq_requisicao_produto;
create sequence if not exists kolva_ven.sq_requisicao_produto_item;

create table if not exists kolva_ven.requisicao_produto (
    id_requisicao_produto bigint not null default nextval('kolva_ven.sq_requisicao_produto'),
    constraint pk_requisicao_produto primary key (id_requisicao_produto)
);
alter table kolva_ven.requisicao_produto
    add column if not exists data_movimento           timestamp(0) without time zone not null,
    add column if not exists codigo_empresa           integer not null,
    add column if not exists codigo_almoxarifado      integer,
    add column if not exists documento                varchar(60),
    add column if not exists observacao               varchar(500),
    add column if not exists codigo_tipo_movimentacao integer not null,
    add column if not exists especie                  varchar(10) not null,
    add column if not exists id_tabela_pcp            bigint,
    add column if not exists situacao                 char(1) not null default 'A',
    add column if not exists data_aprovacao           timestamp(0) without time zone,
    add column if not exists usuario_aprovacao        varchar(63),
    add column if not exists justificativa_reprovacao varchar(500),
    add column if not exists data_fechamento          timestamp(0) without time zone,
    add column if not exists usuario_fechamento       varchar(63),
    add column if not exists data_reabertura          timestamp(0) without time zone,
    add column if not exists usuario_reabertura       varchar(63);
call kolva.ddl_constraint('kolva_ven.requisicao_produto', 'ck_requisicao_produto_situacao',
     'check (situacao in (''A'', ''F''))');
call kolva.ddl_constraint('kolva_ven.requisicao_produto', 'fk_requisicao_produto_empresa',
     'foreign key (codigo_empresa) references kolva_fis.empresa (codigo_empresa)');
call kolva.ddl_constraint('kolva_ven.requisicao_produto', 'fk_requisicao_produto_almoxarifado',
     'foreign key (codigo_almoxarifado) references kolva_mat.almoxarifado (codigo_almoxarifado)');
call kolva.ddl_constraint('kolva_ven.requisicao_produto', 'fk_requisicao_produto_tipo_movimentacao',
     'foreign key (codigo_tipo_movimentacao) references kolva_mat.tipo_movimentacao (codigo_tipo_movimentacao)');
create index if not exists ix_requisicao_produto_empresa_data on kolva_ven.requisicao_produto (codigo_empresa, data_movimento);
create index if not exists ix_requisicao_produto_almoxarifado on kolva_ven.requisicao_produto (codigo_almoxarifado);

-- Who may write a header, and the trail it keeps. The windows check the same
-- rules first, with their own messages; this is the last word for any client
-- holding a station's login. Refusals are SQLSTATE 42501.
--  * restrictions (kolva.usuario_restricao) of the session's user: no insert,
--    no delete; with no_update only the situation and its stamps may change,
--    so a read-only user can still close;
--  * a reopening needs kolva_rh.funcionario.permite_reabrir_req_produto = 1;
--  * the closing and reopening stamps are the session's user and the server's
--    clock, whatever the statement says, written when the situation changes or
--    a stamp is touched (a reopening stamp needs the permission too);
--  * the approval of a type that needs it is given outside the module: its
--    columns are out of reach, and a change of type into such a type clears
--    a decision taken for another one; a type without approval is stamped
--    with the session's user and the clock whenever its columns are written;
--  * the rejection reason is never written here.
-- Roles with the table owner's rights (the loader writing historical rows,
-- the host's approval) are let through. session_user, not current_user, is
-- the user: SET ROLE does not change who signs.
create or replace function kolva_ven.trg_requisicao_produto_direitos()
returns trigger language plpgsql
set search_path = pg_catalog, public as $$
declare
    v_usuario   text := session_user::text;
    v_restricao record;
    v_aprova    boolean;
    v_carimbo   boolean;
    v_trilha    constant text[] := array['situacao', 'data_fechamento', 'usuario_fechamento',
                                         'data_reabertura', 'usuario_reabertura'];
begin
    if pg_has_role(current_user, (select c.relowner from pg_class c where c.oid = tg_relid), 'USAGE') then
        if tg_op = 'DELETE' then
            return old;
        end if;
        return new;
    end if;

    select r.no_insert, r.no_update, r.no_delete into v_restricao
      from kolva.usuario_restricao r where r.username = v_usuario;

    if tg_op = 'DELETE' then
        if v_restricao.no_delete = 1 then
            raise exception using errcode = '42501',
                message = format('Permissão negada: o usuário %s não pode excluir requisições (usuario_restricao.no_delete)', v_usuario);
        end if;
        return old;
    end if;

    if tg_op = 'INSERT' then
        if v_restricao.no_insert = 1 then
            raise exception using errcode = '42501',
                message = format('Permissão negada: o usuário %s não pode incluir requisições (usuario_restricao.no_insert)', v_usuario);
        end if;
    elsif v_restricao.no_update = 1
          and to_jsonb(new) - v_trilha is distinct from to_jsonb(old) - v_trilha then
        raise exception using errcode = '42501',
            message = format('Permissão negada: o usuário %s não pode alterar a requisição %s (usuario_restricao.no_update)',
                             v_usuario, old.id_requisicao_produto);
    end if;

    -- Approval. OLD is null on insert, so an insert compares with nulls.
    select t.necessita_aprovacao <> 0 into v_aprova
      from kolva_mat.tipo_movimentacao t where t.codigo_tipo_movimentacao = new.codigo_tipo_movimentacao;
    v_aprova := coalesce(v_aprova, true);
    if v_aprova and tg_op = 'UPDATE' and new.codigo_tipo_movimentacao is distinct from old.codigo_tipo_movimentacao then
        -- A decision taken for another type does not carry over.
        new.data_aprovacao := null;
        new.usuario_aprovacao := null;
        new.justificativa_reprovacao := null;
    elsif new.justificativa_reprovacao is distinct from old.justificativa_reprovacao then
        raise exception using errcode = '42501',
            message = format('Permissão negada: a reprovação da requisição %s é registrada pela aprovação (justificativa_reprovacao)',
                             new.id_requisicao_produto);
    elsif (new.data_aprovacao, new.usuario_aprovacao) is not distinct from (old.data_aprovacao, old.usuario_aprovacao) then
        null;
    elsif v_aprova then
        raise exception using errcode = '42501',
            message = format('Permissão negada: a requisição %s é de um tipo de movimentação que necessita aprovação, dada fora da requisição (usuario_aprovacao)',
                             new.id_requisicao_produto);
    else
        new.data_aprovacao := localtimestamp(0);
        new.usuario_aprovacao := v_usuario;
    end if;

    -- Closing and reopening. A new header is born open, or closed by its writer.
    if tg_op = 'INSERT' then
        v_carimbo := new.situacao = 'F';
        new.data_fechamento := null;
        new.usuario_fechamento := null;
        new.data_reabertura := null;
        new.usuario_reabertura := null;
    else
        v_carimbo := new.situacao is distinct from old.situacao
                  or (new.data_fechamento, new.usuario_fechamento, new.data_reabertura, new.usuario_reabertura)
                     is distinct from (old.data_fechamento, old.usuario_fechamento, old.data_reabertura, old.usuario_reabertura);
    end if;
    if not v_carimbo then
        null;
    elsif new.situacao = 'F' then
        new.data_fechamento := localtimestamp(0);
        new.usuario_fechamento := v_usuario;
        new.data_reabertura := null;
        new.usuario_reabertura := null;
    else
        if not exists (select 1 from kolva_rh.funcionario f
                        where f.username = v_usuario and f.permite_reabrir_req_produto = 1) then
            raise exception using errcode = '42501',
                message = format('Permissão negada: o usuário %s não pode reabrir a requisição %s (permite_reabrir_req_produto)',
                                 v_usuario, new.id_requisicao_produto);
        end if;
        new.data_fechamento := null;
        new.usuario_fechamento := null;
        new.data_reabertura := localtimestamp(0);
        new.usuario_reabertura := v_usuario;
    end if;
    return new;
end $$;

create or replace trigger trg_requisicao_produto_direitos
    before insert or update or delete on kolva_ven.requisicao_produto
    for each row execute function kolva_ven.trg_requisicao_produto_direitos();

create table if not exists kolva_ven.requisicao_produto_item (
    id_requisicao_produto_item bigint not null default nextval('kolva_ven.sq_requisicao_produto_item'),
    constraint pk_requisicao_produto_item primary key (id_requisicao_produto_item)
);
alter table kolva_ven.requisicao_produto_item
    add column if not exists id_requisicao_produto   bigint not null,
    add column if not exists id_lote_entrada         bigint,
    add column if not exists sequencial_produto      bigint not null,
    add column if not exists codigo_objeto_custo     bigint,
    add column if not exists codigo_empenho          bigint,
    add column if not exists peso                    numeric(18,4),
    add column if not exists quantidade              numeric(18,4),
    add column if not exists codigo_unidade_digitada varchar(20),
    add column if not exists valor_unitario          numeric(18,6),
    add column if not exists valor_total             numeric(20,6),
    add column if not exists usuario                 varchar(63),
    add column if not exists origem                  char(1),
    add column if not exists nome_terminal           varchar(100);
-- Deleting a header that still has items is refused (no cascade): the
-- module deletes the header row only, and the user must remove the items.
call kolva.ddl_constraint('kolva_ven.requisicao_produto_item', 'fk_requisicao_produto_item_requisicao',
     'foreign key (id_requisicao_produto) references kolva_ven.requisicao_produto (id_requisicao_produto)');
call kolva.ddl_constraint('kolva_ven.requisicao_produto_item', 'fk_requisicao_produto_item_produto',
     'foreign key (sequencial_produto) references kolva_ven.produto (sequencial_produto)');
call kolva.ddl_constraint('kolva_ven.requisicao_produto_item', 'ck_requisicao_produto_item_origem',
     'check (origem in (''P'', ''T'', ''M''))');
create index if not exists ix_requisicao_produto_item_requisicao on kolva_ven.requisicao_produto_item (id_requisicao_produto);
create index if not exists ix_requisicao_produto_item_produto on kolva_ven.requisicao_produto_item (sequencial_produto);
-- A box is held by one item at most, whatever station writes it.
create unique index if not exists ux_requisicao_produto_item_lote
    on kolva_ven.requisicao_produto_item (id_lote_entrada) where id_lote_entrada is not null;

-- No item of a closed requisition is inserted, changed or deleted. The
-- header row is share-locked, so a close running at the same moment waits
-- for this transaction and then the other way round is refused.
create or replace function kolva_ven.trg_requisicao_produto_item_fechada()
returns trigger language plpgsql as $$
declare
    v_ids      bigint[];
    v_id       bigint;
    v_situacao char(1);
begin
    if tg_op = 'INSERT' then
        v_ids := array[new.id_requisicao_produto];
    elsif tg_op = 'DELETE' then
        v_ids := array[old.id_requisicao_produto];
    elsif new.id_requisicao_produto is distinct from old.id_requisicao_produto then
        v_ids := array[least(old.id_requisicao_produto, new.id_requisicao_produto),
                       greatest(old.id_requisicao_produto, new.id_requisicao_produto)];
    else
        v_ids := array[new.id_requisicao_produto];
    end if;
    foreach v_id in array v_ids loop
        select r.situacao into v_situacao
          from kolva_ven.requisicao_produto r
         where r.id_requisicao_produto = v_id
           for share;
        if v_situacao = 'F' then
            raise exception using
                errcode = 'KV001',
                message = format('Requisição %s fechada: itens não podem ser incluídos, alterados ou excluídos (requisicao_produto_fechada)', v_id),
                hint    = 'Reabra a requisição para alterar os itens.';
        end if;
    end loop;
    if tg_op = 'DELETE' then
        return old;
    end if;
    return new;
end $$;

create or replace trigger trg_requisicao_produto_item_fechada
    before insert or update or delete on kolva_ven.requisicao_produto_item
    for each row execute function kolva_ven.trg_requisicao_produto_item_fechada();

-- Keeps kolva_pcp.lote_entrada.id_requisicao_produto_item pointing at the
-- item that holds the box; the module never writes that column itself.
create or replace function kolva_ven.trg_requisicao_produto_item_lote()
returns trigger language plpgsql security definer
set search_path = pg_catalog, public as $$
begin
    -- It writes boxes with its owner's rights: only for the item table it was made for,
    -- never for a table of someone else's that borrowed it.
    if tg_table_schema <> 'kolva_ven' or tg_table_name <> 'requisicao_produto_item'
       or tg_when <> 'AFTER' or tg_level <> 'ROW' then
        raise exception using
            errcode = '42501',
            message = format('kolva_ven.trg_requisicao_produto_item_lote não serve à tabela %I.%I',
                             tg_table_schema, tg_table_name);
    end if;
    if tg_op = 'DELETE' then
        if old.id_lote_entrada is not null then
            update kolva_pcp.lote_entrada l
               set id_requisicao_produto_item = null
             where l.id_lote_entrada = old.id_lote_entrada
               and l.id_requisicao_produto_item = old.id_requisicao_produto_item;
        end if;
        return null;
    end if;
    if tg_op = 'UPDATE' and old.id_lote_entrada is not null
       and (old.id_lote_entrada is distinct from new.id_lote_entrada
            or old.id_requisicao_produto_item <> new.id_requisicao_produto_item) then
        update kolva_pcp.lote_entrada l
           set id_requisicao_produto_item = null
         where l.id_lote_entrada = old.id_lote_entrada
           and l.id_requisicao_produto_item = old.id_requisicao_produto_item;
    end if;
    if new.id_lote_entrada is not null then
        update kolva_pcp.lote_entrada l
           set id_requisicao_produto_item = new.id_requisicao_produto_item
         where l.id_lote_entrada = new.id_lote_entrada
           and l.id_requisicao_produto_item is distinct from new.id_requisicao_produto_item;
    end if;
    return null;
end $$;

create or replace trigger trg_requisicao_produto_item_lote
    after insert or delete or update of id_lote_entrada, id_requisicao_produto_item
    on kolva_ven.requisicao_produto_item
    for each row execute function kolva_ven.trg_requisicao_produto_item_lote();

