-- Demo data: two companies (2 is a branch of 1), warehouses and chambers,
-- movement types of every kind, products, accounts, cost objects,
-- employees bound to database roles, production orders, boxes and pallets
-- in every state, barcode layouts, station parameters, inventories,
-- blocks, invoices, average costs and some requisitions.
-- Rows are added only when absent: running it again changes nothing.
--   psql -X -v estacao=MYSTATION -f db/demo.sql
\set ON_ERROR_STOP on
\if :{?estacao}
\else
\set estacao KOLVA
\endif
set client_min_messages = warning;

begin;

-- Demo logins (no password: local trust/peer or a service file decides).
--   kolva_demo      every permission: reopen and batch by lot
--   kolva_estoque   may not reopen nor batch by lot; company 1 only
--   kolva_consulta  read only: NO_INSERT / NO_UPDATE / NO_DELETE = 1
do $$
declare
    v_role text;
begin
    foreach v_role in array array['kolva_demo', 'kolva_estoque', 'kolva_consulta'] loop
        if not exists (select 1 from pg_roles where rolname = v_role) then
            execute format('create role %I login in role kolva_user', v_role);
        elsif not pg_has_role(v_role, 'kolva_user', 'member') then
            execute format('grant kolva_user to %I', v_role);
        end if;
    end loop;
end $$;

------------------------------------------------------------------------------
insert into kolva_fis.empresa (codigo_empresa, razao_social, nome_fantasia, cnpj, logotipo) values
 (1, 'Kolva Alimentos S.A.', 'KOLVA MATRIZ', '12.345.678/0001-90',
  decode('iVBORw0KGgoAAAANSUhEUgAAADAAAAAYCAIAAAAzn+mLAAAAeUlEQVR42tXWwQ0AIQhEUUvYUixtS7cEryaucQGHfA3HObwYBcpT389qw1ll5uQ2vK0SBJ3VREHHNSGQQuMHiTROkE7jAUk1ZpBaYwMlaAygHM1fUJrGA5JqzCC15v4borwh3C8j9iFipybOMuK0J+5DxI2RuFOLTB3HiNq9xsYCqgAAAABJRU5ErkJggg==', 'base64')),
 (2, 'Kolva Alimentos S.A. - Filial Sul', 'KOLVA FILIAL SUL', '12.345.678/0002-71', null)
on conflict do nothing;
insert into kolva_fis.filial (codigo_empresa, codigo_empresa_filial) values (1, 2) on conflict do nothing;

insert into kolva.config_kolva (id_config_kolva, versao_controle_estoque, utiliza_wf_producao)
values (1, 1, 0) on conflict do nothing;

------------------------------------------------------------------------------
-- Employees and their database logins; the user running this script is
-- mapped too, with every permission, so tests and the demo can run as it.
insert into kolva_rh.funcionario (codigo_funcionario, nome, username, codigo_empresa,
                                  permite_reabrir_req_produto, req_todos_prod_almoxarifado) values
 (1, 'USUÁRIO DEMONSTRAÇÃO', 'kolva_demo',     1, 1, 1),
 (2, 'OPERADOR DE ESTOQUE',  'kolva_estoque',  1, 0, 0),
 (3, 'CONSULTA',             'kolva_consulta', 1, 0, 0),
 (4, 'ALMOXARIFE SEM LOGIN', null,             2, 0, 0)
on conflict do nothing;
insert into kolva_rh.funcionario (codigo_funcionario, nome, username, codigo_empresa,
                                  permite_reabrir_req_produto, req_todos_prod_almoxarifado)
select (select greatest(coalesce(max(codigo_funcionario), 0), 100) from kolva_rh.funcionario) + row_number() over (order by u),
       'ADMINISTRADOR (' || upper(u) || ')', u, 1, 1, 1
  from (select distinct u from unnest(array[current_user::text, session_user::text]) u) x
 where not exists (select 1 from kolva_rh.funcionario f where f.username = x.u);

insert into kolva.usuario_empresa (username, codigo_empresa) values
 ('kolva_demo', 0), ('kolva_estoque', 1), ('kolva_consulta', 1), ('kolva_consulta', 2)
on conflict do nothing;
insert into kolva.usuario_empresa (username, codigo_empresa)
select distinct u, 0 from unnest(array[current_user::text, session_user::text]) u
on conflict do nothing;

insert into kolva.usuario_restricao (username, no_insert, no_update, no_delete) values
 ('kolva_demo', 0, 0, 0), ('kolva_estoque', 0, 0, 0), ('kolva_consulta', 1, 1, 1)
on conflict do nothing;

------------------------------------------------------------------------------
insert into kolva_ger.objeto_custo (codigo_objeto_custo, descricao, codigo_empresa, ativo) values
 (101, 'MANUTENÇÃO INDUSTRIAL',   1, 1),
 (102, 'PRODUÇÃO - ABATE',        1, 1),
 (103, 'PRODUÇÃO - DESOSSA',      1, 1),
 (104, 'ADMINISTRATIVO',          1, 1),
 (105, 'PROJETO ENCERRADO',       1, 0),
 (106, 'LABORATÓRIO DE QUALIDADE', 1, 1),
 (201, 'FILIAL SUL - EXPEDIÇÃO',  2, 1)
on conflict do nothing;

insert into kolva_ger.objeto_custo_funcionario (codigo_objeto_custo, codigo_funcionario)
select o, 1 from unnest(array[101, 102, 103, 104, 105, 106, 201]) o
union all select o, 2 from unnest(array[101, 102]) o
union all select 104, 3
on conflict do nothing;
insert into kolva_ger.objeto_custo_funcionario (codigo_objeto_custo, codigo_funcionario)
select o.codigo_objeto_custo, f.codigo_funcionario
  from kolva_rh.funcionario f, kolva_ger.objeto_custo o
 where f.username in (current_user::text, session_user::text)
on conflict do nothing;

-- Chart of accounts of company 1 (the branch uses it through kolva_fis.filial)
-- plus one account of the branch's own.
insert into kolva_fis.conta_contabil (codigo_conta_contabil, codigo_empresa, conta, descricao,
                                      codigo_conta_contabil_pai, nivel, possui_centro_custo, ativo) values
 (1,  1, 3,      'CUSTOS',                     null, 1, 0, 1),
 (2,  1, 31,     'CUSTOS DE PRODUÇÃO',         1,    2, 0, 1),
 (3,  1, 311001, 'MATERIAL DE CONSUMO',        2,    3, 1, 1),
 (4,  1, 311002, 'EMBALAGENS',                 2,    3, 1, 1),
 (5,  1, 311003, 'SOBRAS DE PRODUÇÃO',         2,    3, 1, 1),
 (6,  1, 311004, 'PERDAS E QUEBRAS',           2,    3, 0, 1),
 (7,  1, 4,      'DESPESAS',                   null, 1, 0, 1),
 (8,  1, 41,     'DESPESAS ADMINISTRATIVAS',   7,    2, 0, 1),
 (9,  1, 411001, 'MATERIAL DE ESCRITÓRIO',     8,    3, 0, 1),
 (10, 1, 411002, 'MANUTENÇÃO E REPAROS',       8,    3, 1, 1),
 (11, 2, 5,      'CUSTOS FILIAL',              null, 1, 0, 1),
 (12, 2, 511001, 'CONSUMO FILIAL',             11,   2, 1, 1)
on conflict do nothing;
-- 311001: two cost objects (only those); 311002 and 311003: exactly one
-- (forced); 411002: none linked (any active cost object of the user).
insert into kolva_fis.conta_contabil_objeto_custo (codigo_conta_contabil, codigo_objeto_custo) values
 (3, 101), (3, 102), (4, 103), (5, 102), (12, 201)
on conflict do nothing;

insert into kolva_ger.empenho (codigo_empenho, descricao, ativo, tipo_empenho_financeiro) values
 (31,     'CUSTOS DE PRODUÇÃO (SINTÉTICA)', 1, 1),
 (311001, 'MATERIAL DE CONSUMO',            1, 1),
 (311002, 'EMBALAGENS',                     1, 1),
 (311003, 'SOBRAS DE PRODUÇÃO',             1, 1),
 (311004, 'PERDAS E QUEBRAS',               1, 1),
 (411001, 'MATERIAL DE ESCRITÓRIO',         1, 1),
 (411002, 'MANUTENÇÃO E REPAROS',           1, 1),
 (511001, 'CONSUMO FILIAL',                 1, 1),
 (399001, 'EMPENHO NÃO FINANCEIRO',         1, 0),
 (999001, 'EMPENHO INATIVO',                0, 1)
on conflict do nothing;

------------------------------------------------------------------------------
insert into kolva_mat.unidade_medida (codigo_unidade_medida, descricao) values
 ('KG', 'QUILOGRAMA'), ('UN', 'UNIDADE'), ('CX', 'CAIXA'), ('PC', 'PACOTE'), ('LT', 'LITRO'), ('G', 'GRAMA')
on conflict do nothing;

-- Group 1: default account 311003; group 2: any consumption account;
-- group 3: only the accounts registered for it.
insert into kolva_mat.grupo (codigo_grupo, descricao, codigo_empenho, permite_todas_contas_consumo) values
 (1, 'PRODUTOS ACABADOS',    311003, 0),
 (2, 'EMBALAGENS',           null,   1),
 (3, 'MATERIAL DE CONSUMO',  null,   0)
on conflict do nothing;
insert into kolva_mat.familia (codigo_grupo, codigo_familia, descricao) values
 (1, 1, 'CORTES BOVINOS'), (1, 2, 'CORTES SUÍNOS'), (2, 1, 'CAIXAS E SACOS'), (3, 1, 'LIMPEZA')
on conflict do nothing;
insert into kolva_mat.grupo_objeto_empenho (codigo_grupo, codigo_familia, codigo_empenho) values
 (1, 1, 311001), (1, 1, 311003), (1, 2, 311003), (1, 2, 311004), (1, 1, 999001),
 (3, 1, 311001), (3, 1, 411001), (3, 1, 411002), (3, 1, 31), (3, 1, 399001)
on conflict do nothing;

-- The product code doubles as the material code.
insert into kolva_mat.material (codigo_material, nome, codigo_unidade_medida, codigo_grupo, codigo_familia) values
 (1001, 'PICANHA BOVINA RESFRIADA',      'KG', 1, 1),
 (1002, 'ALCATRA BOVINA CONGELADA',      'KG', 1, 1),
 (1003, 'COSTELA SUÍNA CONGELADA',       'KG', 1, 2),
 (1004, 'LINGUIÇA TOSCANA',              'CX', 1, 2),
 (1005, 'FÍGADO BOVINO',                 'KG', 1, 1),
 (1006, 'MÚSCULO BOVINO',                'KG', 1, 1),
 (1007, 'ACÉM BOVINO',                   'KG', 1, 1),
 (2001, 'CAIXA DE PAPELÃO 60X40',        'UN', 2, 1),
 (3001, 'DETERGENTE NEUTRO 5L',          'UN', 3, 1)
on conflict do nothing;
insert into kolva_ven.produto (sequencial_produto, codigo_produto, descricao, codigo_material,
                               codigo_unidade_medida, apuracao_quantidade_expedida) values
 (1, 1001, 'PICANHA BOVINA RESFRIADA',          1001, 'KG', 0),
 (2, 1002, 'ALCATRA BOVINA CONGELADA',          1002, 'KG', 0),
 (3, 1003, 'COSTELA SUÍNA CONGELADA',           1003, 'KG', 0),
 (4, 1004, 'LINGUIÇA TOSCANA CX 12 UN',         1004, 'CX', 1),
 (5, 2001, 'CAIXA DE PAPELÃO 60X40',            2001, 'UN', 0),
 (6, 3001, 'DETERGENTE NEUTRO 5L',              3001, 'UN', 0),
 (7, 1005, 'FÍGADO BOVINO (MATERIAL BLOQUEADO)', 1005, 'KG', 0),
 (8, 1006, 'MÚSCULO BOVINO (EM INVENTÁRIO)',    1006, 'KG', 0),
 (9, 1007, 'ACÉM BOVINO (INATIVO NO ALMOX. 10)', 1007, 'KG', 0)
on conflict do nothing;
insert into kolva_mat.unidade_equivalente (codigo_material, codigo_unidade_medida, fator_conversao) values
 (1001, 'CX', 20), (1004, 'KG', 0.5), (1004, 'UN', 0.0833), (2001, 'PC', 25)
on conflict do nothing;

insert into kolva_mat.historico_bloqueio_material (id_historico_bloqueio_material, codigo_material, data, tipo, motivo, usuario) values
 (1, 1005, current_date - 2,  'B', 'SUSPEITA DE CONTAMINAÇÃO', 'kolva_demo'),
 (2, 1002, current_date - 20, 'B', 'AGUARDANDO LAUDO',         'kolva_demo'),
 (3, 1002, current_date - 15, 'D', 'LAUDO APROVADO',           'kolva_demo')
on conflict do nothing;

------------------------------------------------------------------------------
insert into kolva_mat.almoxarifado (codigo_almoxarifado, nome, codigo_empresa, ativo) values
 (10, 'ALMOXARIFADO CENTRAL',     1, 1),
 (11, 'CÂMARA FRIA EXPEDIÇÃO',    1, 1),
 (12, 'ALMOXARIFADO MANUTENÇÃO',  1, 1),
 (13, 'ALMOXARIFADO DESATIVADO',  1, 0),
 (20, 'ALMOXARIFADO FILIAL SUL',  2, 1)
on conflict do nothing;
insert into kolva_mat.camara (id_camara, descricao) values
 (1, 'CÂMARA 01 - RESFRIADOS'), (2, 'CÂMARA 02 - CONGELADOS'), (3, 'CÂMARA 03 - FILIAL'), (4, 'CÂMARA 04 - SEM ENDEREÇO')
on conflict do nothing;
insert into kolva_mat.endereco_almoxarifado (id_endereco_almoxarifado, codigo_almoxarifado, id_camara, descricao) values
 (1, 10, 1, 'RUA A'), (2, 10, 2, 'RUA B'), (3, 11, 2, 'DOCA 1'), (4, 20, 3, 'RUA ÚNICA')
on conflict do nothing;
insert into kolva_mat.estoque (codigo_almoxarifado, codigo_material, ativo, saldo)
select a, m, case when a = 10 and m = 1007 then 0 else 1 end, 1000
  from unnest(array[10, 11, 12, 20]) a, unnest(array[1001, 1002, 1003, 1004, 1005, 1006, 1007, 2001, 3001]) m
on conflict do nothing;

-- Movement types: plain, accounted, leftover, needing approval, requiring a
-- cost object, an entry type and one without species.
insert into kolva_mat.tipo_movimentacao (codigo_tipo_movimentacao, descricao, operacao, classificacao, especie_relacionada,
       necessita_aprovacao, sobra_producao, conta_sobra, obj_custo_sobra, requer_objeto_custo, contabilizar) values
 (1, 'REQUISIÇÃO PARA CONSUMO',          'S', 'R', 'REQ', 0, 0, null,   null, 0, 1),
 (2, 'SOBRA DE PRODUÇÃO',                'S', 'R', 'SOB', 0, 1, 311003, 102,  0, 1),
 (3, 'REQUISIÇÃO COM APROVAÇÃO',         'S', 'R', 'REQ', 1, 0, null,   null, 0, 0),
 (4, 'SAÍDA PARA OBJETO DE CUSTO',       'S', 'S', 'OSA', 0, 0, null,   null, 1, 1),
 (5, 'SAÍDA SIMPLES',                    'S', 'S', 'OSA', 0, 0, null,   null, 0, 0),
 (6, 'ENTRADA POR COMPRA',               'E', 'C', 'NFE', 0, 0, null,   null, 0, 1),
 (7, 'REQUISIÇÃO SEM ESPÉCIE CADASTRADA', 'S', 'R', null, 0, 0, null,   null, 0, 0),
 (8, 'SOBRA DE PRODUÇÃO COM APROVAÇÃO',  'S', 'R', 'SOB', 1, 1, 311003, 102,  0, 0)
on conflict do nothing;

------------------------------------------------------------------------------
-- Production: company 1 controls production, the branch does not.
insert into kolva_pcp.parametros (codigo_empresa, utiliza_controle_producao) values (1, 1), (2, 0) on conflict do nothing;
insert into kolva_pcp.linha_producao (id_linha_producao, descricao, codigo_empresa) values
 (1, 'LINHA DE ABATE', 1), (2, 'LINHA DE DESOSSA', 1), (3, 'LINHA FILIAL SUL', 2)
on conflict do nothing;
insert into kolva_pcp.tabela_pcp (id_tabela_pcp, descricao, codigo_empresa, id_linha_producao, situacao, prioridade, data_programacao) values
 (500, 'OP 500 - DESOSSA BOVINOS (INICIADA)',    1, 2, 'A', 1, current_date),
 (501, 'OP 501 - EMBUTIDOS (NÃO INICIADA)',      1, 1, 'A', 2, current_date + 1),
 (502, 'OP 502 - ENCERRADA',                     1, 2, 'E', 3, current_date - 7),
 (503, 'OP 503 - GENÉRICA (SUSPENSA)',           1, 1, 'A', 4, null),
 (510, 'OP 510 - FILIAL SUL',                    2, 3, 'A', 1, current_date)
on conflict do nothing;
insert into kolva_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, situacao, data_etiqueta, quantidade) values
 (5001, 500, 1, 'A', current_date, 100), (5002, 500, 2, 'A', current_date, 80), (5003, 500, 3, 'A', null, 50),
 (5004, 500, 4, 'C', current_date, 10),
 (5011, 501, 4, 'A', current_date + 1, 200),
 (5021, 502, 1, 'A', current_date - 7, 10),
 (5031, 503, 1, 'A', null, 0), (5032, 503, 4, 'A', null, 0),
 (5101, 510, 1, 'A', current_date, 40), (5102, 510, 3, 'A', current_date, 40)
on conflict do nothing;
insert into kolva_pcp.historico_horas_tabela_pcp (id_historico_horas, id_tabela_pcp, data_hora, situacao, usuario) values
 (1, 500, current_date - 1 + time '06:00', 'A', 'kolva_demo'),
 (2, 502, current_date - 7 + time '06:00', 'A', 'kolva_demo'),
 (3, 502, current_date - 6 + time '18:00', 'E', 'kolva_demo'),
 (4, 503, current_date - 2 + time '06:00', 'A', 'kolva_demo'),
 (5, 503, current_date - 1 + time '14:00', 'S', 'kolva_demo')
on conflict do nothing;

insert into kolva_pcp.parametro_lote (id_parametro_lote, descricao, sobra_producao) values
 (1, 'LOTE PRODUÇÃO NORMAL', 0), (2, 'LOTE SOBRA DE PRODUÇÃO', 1)
on conflict do nothing;

insert into kolva_mat.fornecedor (codigo_fornecedor, nome, id_entidade) values
 (1, 'FRIGORÍFICO PARCEIRO LTDA', 7001)
on conflict do nothing;
insert into kolva_mat.nota_entrada (id_nota_entrada, codigo_empresa, codigo_fornecedor, nota_entrada, serie, data_emissao, data_entrada) values
 (1, 1, 1, 4501, '1',  current_date - 13, current_date - 12),
 (2, 1, 1, 4502, null, current_date,      current_date + 5)
on conflict do nothing;
insert into kolva_ven.recepcao_produto (id_recepcao_produto, codigo_empresa, id_entidade, nota_entrada, serie, data_recepcao) values
 (1, 1, 7001, 4501, '1',  current_date - 12),
 (2, 1, 7001, 4502, null, current_date)
on conflict do nothing;
insert into kolva_ven.item_recepcao_produto (id_item_recepcao_produto, id_recepcao_produto, sequencial_produto, quantidade, peso) values
 (1, 1, 2, 4, 79.65), (2, 2, 3, 1, 22)
on conflict do nothing;

insert into kolva_pcp.pallet (id_pallet, tipo, sequencial_produto, codigo_almoxarifado, data_montagem) values
 (123, 'U', 1, 10, current_date - 2),   -- single product
 (124, 'M', null, 10, current_date - 2), -- mixed
 (125, 'U', 3, 10, current_date - 2),   -- one box in another warehouse
 (126, 'U', 2, 10, current_date - 2)    -- one blocked box
on conflict do nothing;

-- Boxes. Columns: id, company, box number, product, weight, quantity,
-- production date, warehouse, chamber, pallet, shipped, cancelled,
-- sales-order lot, blocked, released, species, lot parameter, order,
-- receiving item.
insert into kolva_pcp.lote_entrada (id_lote_entrada, codigo_empresa, numero_caixa, sequencial_produto, peso, quantidade,
       data_producao, codigo_almoxarifado, id_camara, id_pallet, expedido, cancelado, id_item_pedido_lote,
       bloqueado, liberado, especie_movimento, id_parametro_lote, id_tabela_pcp, id_item_recepcao_produto,
       data_etiqueta, data_validade, id_ordem_venda)
select v.id, v.emp, v.caixa, v.prod, v.peso, v.qtd, current_date + v.dias + time '07:30', v.almox, v.cam, v.pallet,
       v.exp, v.canc, v.pedido, v.bloq, v.lib, v.esp, v.plote, v.op, v.receb,
       current_date + v.dias + time '07:30', current_date + v.dias + 90, v.ov
  from (values
   -- own-label boxes, normal lots
   (1,  1, 100001, 1, 12.345, 1, -5, 10, 1, null, 0, 0, null, 0, 1, 'PRD', 1, null, null, null),
   (2,  1, 100002, 1, 11.870, 1, -5, 10, 1, null, 0, 0, null, 0, 1, 'PRD', 1, null, null, null),
   (3,  1, 100003, 2, 15.200, 1, -4, 10, 2, null, 0, 0, null, 0, 1, 'PRD', 1, null, null, 7001),
   (4,  1, 100004, 2, 14.950, 1, -4, 10, 2, null, 0, 0, null, 0, 1, 'PRD', 1, null, null, null),
   (5,  1, 100005, 3,  9.800, 1, -3, 10, 2, null, 0, 0, null, 0, 1, 'PRD', 1, null, null, null),
   (6,  1, 100006, 4,  6.000, 12, -2, 10, 1, null, 0, 0, null, 0, 1, 'PRD', 1, null, null, null),
   (7,  1, 100007, 9, 10.500, 1, -2, 10, 1, null, 0, 0, null, 0, 1, 'PRD', 1, null, null, null),
   (8,  1, 100008, 7,  8.200, 1, -2, 10, 1, null, 0, 0, null, 0, 1, 'PRD', 1, null, null, null),
   (9,  1, 100009, 8,  7.700, 1, -2, 10, 1, null, 0, 0, null, 0, 1, 'PRD', 1, null, null, null),
   (10, 1, 100010, 1, 13.000, 1,  0, 10, 1, null, 0, 0, null, 0, 1, 'PRD', 1, null, null, null),
   -- leftover lots of order 500
   (11, 1, 100101, 1,  5.250, 1, -1, 10, 1, null, 0, 0, null, 0, 1, 'PRD', 2, 500, null, null),
   (12, 1, 100102, 2,  4.100, 1, -1, 10, 1, null, 0, 0, null, 0, 1, 'PRD', 2, 500, null, null),
   (13, 1, 100103, 3,  3.300, 1, -1, 10, 2, null, 0, 0, null, 0, 1, 'PRD', 2, 500, null, null),
   (14, 1, 100104, 4,  2.000, 4, -1, 10, 1, null, 0, 0, null, 0, 1, 'PRD', 2, 501, null, null),
   (15, 1, 100105, 1,  5.000, 1, -1, 11, 2, null, 0, 0, null, 0, 1, 'PRD', 2, 500, null, null),
   (16, 1, 100106, 1,  5.500, 1,  2, 10, 1, null, 0, 0, null, 0, 1, 'PRD', 2, 500, null, null),
   (17, 1, 100107, 2,  4.400, 1, -1, 10, 1, null, 0, 0, null, 0, 0, 'DEV', 2, 500, null, null),
   (18, 1, 100108, 2,  4.600, 1, -1, 10, 1, null, 0, 0, null, 0, 1, 'DEV', 2, 500, null, null),
   (19, 1, 100109, 1,  5.100, 1, -1, 10, 1, null, 0, 0, null, 0, 1, 'PRD', 1, 500, null, null),
   -- cancelled, shipped, blocked (with and without history), sold
   (21, 1, 100201, 1, 12.100, 1, -6, 10, 1, null, 0, 1, null, 0, 1, 'PRD', 1, null, null, null),
   (22, 1, 100202, 1, 12.200, 1, -6, 10, 1, null, 1, 0, null, 0, 1, 'PRD', 1, null, null, null),
   (23, 1, 100203, 1, 12.300, 1, -6, 10, 1, null, 0, 0, null, 1, 1, 'PRD', 1, null, null, null),
   (24, 1, 100204, 1, 12.400, 1, -6, 10, 1, null, 0, 0, null, 1, 1, 'PRD', 1, null, null, null),
   (25, 1, 100205, 1, 12.500, 1, -6, 10, 1, null, 0, 0, 9001, 0, 1, 'PRD', 1, null, null, 7002),
   (26, 1, 100206, 2,  4.900, 1, -1, 10, 1, null, 0, 0, null, 1, 1, 'PRD', 2, 500, null, null),
   -- external-label boxes (received from a supplier's invoice)
   (31, 1, 100301, 2, 20.500, 1, -10, 10, 2, null, 0, 0, null, 0, 1, 'NFE', 1, null, 1, null),
   (32, 1, 100302, 2, 20.500, 1, -6,  10, 2, null, 0, 0, null, 0, 1, 'NFE', 1, null, 1, null),
   (33, 1, 100303, 2, 18.750, 1, -8,  10, 2, null, 0, 0, null, 0, 1, 'NFE', 1, null, 1, null),
   (34, 1, 100304, 2, 19.900, 1, -25, 11, 2, null, 0, 0, null, 0, 1, 'NFE', 1, null, 1, null),
   (35, 1, 100305, 3, 22.000, 1, -1,  10, 2, null, 0, 0, null, 0, 1, 'NFE', 1, null, 2, null),
   -- pallets
   (41, 1, 100401, 1, 10.100, 1, -2, 10, 1, 123, 0, 0, null, 0, 1, 'PRD', 1, null, null, null),
   (42, 1, 100402, 1, 10.200, 1, -2, 10, 1, 123, 0, 0, null, 0, 1, 'PRD', 1, null, null, null),
   (43, 1, 100403, 1, 10.300, 1, -2, 10, 1, 123, 0, 0, null, 0, 1, 'PRD', 1, null, null, null),
   (44, 1, 100404, 1, 10.400, 1, -2, 10, 1, 123, 0, 0, null, 0, 1, 'PRD', 1, null, null, null),
   (45, 1, 100411, 1,  9.900, 1, -2, 10, 1, 124, 0, 0, null, 0, 1, 'PRD', 1, null, null, null),
   (46, 1, 100412, 3,  8.800, 1, -2, 10, 2, 124, 0, 0, null, 0, 1, 'PRD', 1, null, null, null),
   (47, 1, 100413, 4,  5.000, 10, -2, 10, 1, 124, 0, 0, null, 0, 1, 'PRD', 1, null, null, null),
   (48, 1, 100421, 3,  9.100, 1, -2, 10, 2, 125, 0, 0, null, 0, 1, 'PRD', 1, null, null, null),
   (49, 1, 100422, 3,  9.200, 1, -2, 11, 2, 125, 0, 0, null, 0, 1, 'PRD', 1, null, null, null),
   (50, 1, 100431, 2, 14.100, 1, -2, 10, 2, 126, 0, 0, null, 0, 1, 'PRD', 1, null, null, null),
   (51, 1, 100432, 2, 14.200, 1, -2, 10, 2, 126, 0, 0, null, 1, 1, 'PRD', 1, null, null, null),
   -- one box number used twice: the newest lot counts
   (52, 1, 100501, 3,  9.500, 1, -30, 11, 2, null, 0, 0, null, 0, 1, 'PRD', 1, null, null, null),
   (53, 1, 100501, 3,  9.600, 1, -1,  10, 2, null, 0, 0, null, 0, 1, 'PRD', 1, null, null, null),
   -- branch boxes: numbers carry the factory code (company 2 prints it)
   (61, 2, 200001001, 1, 5.300, 1, -1, 20, 3, null, 0, 0, null, 0, 1, 'PRD', 2, 510, null, null),
   (62, 2, 200002001, 3, 6.200, 1, -1, 20, 3, null, 0, 0, null, 0, 1, 'PRD', 2, 510, null, null),
   (63, 2, 200003001, 1, 5.700, 1, -1, 20, 3, null, 0, 0, null, 0, 1, 'PRD', 2, 510, null, null),
   (64, 2, 200004001, 3, 11.00, 1, -3, 20, 3, null, 0, 0, null, 0, 1, 'PRD', 1, null, null, null)
  ) as v(id, emp, caixa, prod, peso, qtd, dias, almox, cam, pallet, exp, canc, pedido, bloq, lib, esp, plote, op, receb, ov)
on conflict do nothing;

-- Stock for the batch-by-lot window: 30 boxes of product 1003 in
-- warehouse 10 over two chambers.
insert into kolva_pcp.lote_entrada (id_lote_entrada, codigo_empresa, numero_caixa, sequencial_produto, peso, quantidade,
       data_producao, data_etiqueta, data_validade, codigo_almoxarifado, id_camara, id_parametro_lote, especie_movimento,
       id_tabela_pcp)
select 100 + i, 1, 100600 + i, 3, 9 + (i % 10) / 10.0, 1,
       current_date - (i % 7) + time '08:00', current_date - (i % 7) + time '08:00', current_date - (i % 7) + 120,
       10, 1 + (i % 2), 1, 'PRD', case when i % 3 = 0 then 500 end
  from generate_series(1, 30) i
on conflict do nothing;

insert into kolva_pcp.setor_industria (codigo_setor, descricao) values
 (1, 'CONTROLE DE QUALIDADE'), (2, 'SIF - INSPEÇÃO FEDERAL')
on conflict do nothing;
insert into kolva_pcp.motivo_bloqueio (codigo_motivo_bloqueio, descricao) values
 (1, 'TEMPERATURA FORA DO PADRÃO'), (2, 'EMBALAGEM DANIFICADA')
on conflict do nothing;
insert into kolva_pcp.historico_bloqueio_lote_entrada (id_historico_bloqueio_lote, id_lote_entrada, data, tipo,
       codigo_setor, codigo_motivo_bloqueio, observacao, usuario) values
 (1, 23, current_date - 1 + time '09:00', 'B', 1, 1, 'CÂMARA 01 ACIMA DE 7 GRAUS', 'kolva_demo'),
 (2, 26, current_date - 1 + time '10:00', 'B', 2, 2, null, 'kolva_demo'),
 (3, 51, current_date - 1 + time '11:00', 'B', 1, 2, null, 'kolva_demo'),
 (4, 3,  current_date - 3 + time '09:00', 'B', 1, 1, null, 'kolva_demo'),
 (5, 3,  current_date - 2 + time '09:00', 'D', 1, 1, 'LIBERADA', 'kolva_demo')
on conflict do nothing;

-- Inventories under way: one that blocks product 1006 at any date, one
-- that blocks product 1003 up to ten days ago; a finished one.
insert into kolva_pcp.inventario (id_inventario, codigo_empresa, codigo_almoxarifado, descricao, data, situacao, data_base_estoque) values
 (1, 1, 10, 'INVENTÁRIO ROTATIVO MÚSCULO',     current_date - 1,  1, null),
 (2, 1, 10, 'INVENTÁRIO MENSAL SUÍNOS',        current_date - 9,  1, current_date - 10),
 (3, 1, 10, 'INVENTÁRIO ENCERRADO',            current_date - 40, 2, current_date - 41)
on conflict do nothing;
insert into kolva_pcp.inventario_produto (id_inventario, sequencial_produto) values (1, 8), (2, 3), (3, 1)
on conflict do nothing;

-- Barcode layouts.
--   20 chars: product(1,4) box(5,10) factory(15,3) check(18,3)
--             e.g. 1001 0000100101 001 000 -> box 100101 (company 1)
--                  1001 0000200001 001 000 -> box 200001001 (company 2, with factory code)
--   44 chars: product(1,6) weight(7,6) box(13,12) factory(25,3) date(28,8) filler
--   13 chars: product only, no box field
insert into kolva_pcp.parametro_codigo_barras (id_parametro_codigo_barras, campo_chave, descricao) values
 (1, 20, 'ETIQUETA PRÓPRIA 20 POSIÇÕES'), (2, 44, 'ETIQUETA PRÓPRIA 44 POSIÇÕES'), (3, 13, 'EAN-13 (SEM CAIXA)')
on conflict do nothing;
insert into kolva_pcp.item_parametro_codigo_barras (id_item_parametro_codigo_barras, id_parametro_codigo_barras,
       coluna_relacionada, posicao, qtd_digitos) values
 (1, 1, 'CODIGO_PRODUTO', 1, 4), (2, 1, 'NUMERO_CAIXA', 5, 10), (3, 1, 'CODIGO_FABRICA', 15, 3), (4, 1, 'DIGITO', 18, 3),
 (5, 2, 'CODIGO_PRODUTO', 1, 6), (6, 2, 'PESO', 7, 6), (7, 2, 'NUMERO_CAIXA', 13, 12), (8, 2, 'CODIGO_FABRICA', 25, 3),
 (9, 2, 'DATA_PRODUCAO', 28, 8),
 (10, 3, 'CODIGO_PRODUTO', 1, 13)
on conflict do nothing;

insert into kolva_pcp.parametro_numero_etiqueta (codigo_empresa, imprime_empresa, codigo_fabrica) values
 (1, 0, '001'), (2, 1, '001')
on conflict do nothing;

------------------------------------------------------------------------------
-- Station parameters: this machine's station (:estacao), which scans with a
-- keyboard-wedge reader until a serial one is configured (README), the generic
-- KOLVA station with a serial reader on COM1, in both companies, a station
-- without serial port and one whose reader is not serial.
insert into kolva_pcp.balanca (id_balanca, nome_modelo_balanca, rotina, forma_envio_peso, posicao_inicio_seq_pesagem, tamanho_seq_pesagem) values
 (1, 'TOLEDO 9091', 'T', 1, 0, 0), (2, 'FILIZOLA MF', 'F', 2, 10, 4)
on conflict do nothing;

insert into kolva_pcp.parametro_balanca (id_parametro_balanca, codigo_empresa, estacao, balanca,
       bits_segundos, bits_dados, bits_parada, paridade, controle_fluxo, porta,
       utiliza_estabilizacao_balanca, utiliza_estabilizacao_balancao,
       porta_leitor, tipo_leitor, string_inicio_leitor, string_fim_leitor,
       bits_segundos_leitor, bits_dados_leitor, bits_parada_leitor, paridade_leitor, controle_fluxo_leitor,
       terminal_sem_porta_serial, porta_impressora_1)
select (select coalesce(max(id_parametro_balanca), 0) from kolva_pcp.parametro_balanca) + row_number() over (order by s.ord, e.emp),
       e.emp, s.estacao, 'TOLEDO 9091',
       9600, 8, 1, 'Nenhum', 'Nenhum', 'COM2', 1, 1,
       s.porta, s.tipo, null, null,
       9600, 8, 1, 'Nenhum', 'Nenhum',
       s.sem_porta, 'LPT1'
  from (values (1, upper(:'estacao'), null,   'T', 0),
               (2, 'KOLVA',           'COM1', 'S', 0),
               (3, 'SEMPORTA',        'COM1', 'S', 1),
               (4, 'SEMLEITOR',       'COM1', 'T', 0)) s(ord, estacao, porta, tipo, sem_porta),
       (values (1), (2)) e(emp)
 where not exists (select 1 from kolva_pcp.parametro_balanca p
                    where p.codigo_empresa = e.emp and p.estacao = s.estacao)
   and s.ord = (select min(s2.ord) from (values (1, upper(:'estacao')), (2, 'KOLVA'), (3, 'SEMPORTA'), (4, 'SEMLEITOR')) s2(ord, estacao)
                 where s2.estacao = s.estacao);

insert into kolva_pcp.parametro_balanca_item (id_parametro_balanca_item, id_parametro_balanca, id_balanca, padrao,
       porta, bits_segundos, tamanho_buffer, comando_leitura_balanca, protocolo_captura_peso, comunicacao, detectar_porta_serial)
select p.id_parametro_balanca * 10 + 1, p.id_parametro_balanca, 1, 1, 'COM2', 9600, 64, 5, 1, 'SERIAL', 0
  from kolva_pcp.parametro_balanca p
 where not exists (select 1 from kolva_pcp.parametro_balanca_item i where i.id_parametro_balanca = p.id_parametro_balanca)
on conflict do nothing;

------------------------------------------------------------------------------
-- Average costs: company 1 changed its costs five days ago; the branch has
-- its own cost for 1003 only and takes the head company's for the rest;
-- 3001 has no cost (0).
insert into kolva_mat.historico_custo_medio (codigo_empresa, codigo_material, data, custo_medio) values
 (1, 1001, current_date - 30, 38.50), (1, 1001, current_date - 5, 39.90),
 (1, 1002, current_date - 30, 42.00),
 (1, 1003, current_date - 20, 18.75), (2, 1003, current_date - 20, 19.10),
 (1, 1004, current_date - 30, 22.00),
 (1, 1005, current_date - 30, 35.00),
 (1, 1006, current_date - 30, 28.40),
 (1, 1007, current_date - 30, 30.00),
 (1, 2001, current_date - 60, 3.20)
on conflict do nothing;

------------------------------------------------------------------------------
-- Requisitions: open and closed, awaiting approval, approved, rejected,
-- leftover with its order, one of the branch. Each is written only when
-- its header is absent; closed ones get their items before closing.
do $$
declare
    d date := current_date;
    u text := 'kolva_demo';
begin
    if not exists (select 1 from kolva_ven.requisicao_produto where id_requisicao_produto = 1) then
        insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento, codigo_empresa, codigo_almoxarifado,
               documento, observacao, codigo_tipo_movimentacao, especie, situacao, data_aprovacao, usuario_aprovacao)
        values (1, d, 1, 10, '1001', 'CONSUMO DA MANUTENÇÃO', 1, 'REQ', 'A', d + time '08:10', u);
        insert into kolva_ven.requisicao_produto_item (id_requisicao_produto_item, id_requisicao_produto, id_lote_entrada,
               sequencial_produto, codigo_objeto_custo, codigo_empenho, peso, quantidade, codigo_unidade_digitada,
               valor_unitario, valor_total, usuario, origem, nome_terminal) values
         (1, 1, null, 6, 101, 411002, 0,      2, 'UN', 0,     0,                u, 'M', 'KOLVA'),
         (2, 1, 1,    1, 101, 311001, 12.345, 1, 'KG', 39.90, round(39.90 * 12.345, 6), u, 'P', 'KOLVA');
    end if;

    if not exists (select 1 from kolva_ven.requisicao_produto where id_requisicao_produto = 2) then
        insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento, codigo_empresa, codigo_almoxarifado,
               documento, observacao, codigo_tipo_movimentacao, especie, situacao)
        values (2, d - 3, 1, 10, '1002', 'SAÍDA JÁ FECHADA', 5, 'OSA', 'A');
        insert into kolva_ven.requisicao_produto_item (id_requisicao_produto_item, id_requisicao_produto, id_lote_entrada,
               sequencial_produto, codigo_objeto_custo, codigo_empenho, peso, quantidade, codigo_unidade_digitada,
               valor_unitario, valor_total, usuario, origem, nome_terminal) values
         (3, 2, 2, 1, null, null, 11.870, 1, 'KG', 39.90, round(39.90 * 11.870, 6), u, 'P', 'KOLVA');
        update kolva_ven.requisicao_produto
           set situacao = 'F', data_fechamento = d - 3 + time '17:00', usuario_fechamento = u
         where id_requisicao_produto = 2;
    end if;

    if not exists (select 1 from kolva_ven.requisicao_produto where id_requisicao_produto = 3) then
        insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento, codigo_empresa, codigo_almoxarifado,
               documento, observacao, codigo_tipo_movimentacao, especie, id_tabela_pcp, situacao, data_aprovacao, usuario_aprovacao)
        values (3, d, 1, 10, '1003', 'SOBRA DA DESOSSA', 2, 'SOB', 500, 'A', d + time '09:00', u);
        insert into kolva_ven.requisicao_produto_item (id_requisicao_produto_item, id_requisicao_produto, id_lote_entrada,
               sequencial_produto, codigo_objeto_custo, codigo_empenho, peso, quantidade, codigo_unidade_digitada,
               valor_unitario, valor_total, usuario, origem, nome_terminal) values
         (4, 3, 11, 1, 102, 311003, 5.250, 1, 'KG', 39.90, round(39.90 * 5.250, 6), u, 'P', 'KOLVA');
    end if;

    if not exists (select 1 from kolva_ven.requisicao_produto where id_requisicao_produto = 4) then
        insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento, codigo_empresa, codigo_almoxarifado,
               documento, observacao, codigo_tipo_movimentacao, especie, situacao)
        values (4, d - 1, 1, 12, '1004', 'AGUARDANDO APROVAÇÃO', 3, 'REQ', 'A');
    end if;

    if not exists (select 1 from kolva_ven.requisicao_produto where id_requisicao_produto = 5) then
        insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento, codigo_empresa, codigo_almoxarifado,
               documento, observacao, codigo_tipo_movimentacao, especie, situacao, data_aprovacao, usuario_aprovacao)
        values (5, d - 2, 1, 12, '1005', 'APROVADA PELO SUPERVISOR', 3, 'REQ', 'A', d - 1 + time '10:00', 'kolva_demo');
        insert into kolva_ven.requisicao_produto_item (id_requisicao_produto_item, id_requisicao_produto, id_lote_entrada,
               sequencial_produto, codigo_objeto_custo, codigo_empenho, peso, quantidade, codigo_unidade_digitada,
               valor_unitario, valor_total, usuario, origem, nome_terminal) values
         (5, 5, null, 5, 104, null, 0, 10, 'UN', 3.20, 32.00, u, 'M', 'KOLVA');
    end if;

    if not exists (select 1 from kolva_ven.requisicao_produto where id_requisicao_produto = 6) then
        insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento, codigo_empresa, codigo_almoxarifado,
               documento, observacao, codigo_tipo_movimentacao, especie, situacao, data_aprovacao, usuario_aprovacao,
               justificativa_reprovacao)
        values (6, d - 2, 1, 12, '1006', 'PEDIDO EXCESSIVO', 3, 'REQ', 'A', d - 1 + time '11:00', 'kolva_demo',
                'QUANTIDADE ACIMA DO CONSUMO MÉDIO DO SETOR');
    end if;

    if not exists (select 1 from kolva_ven.requisicao_produto where id_requisicao_produto = 7) then
        insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento, codigo_empresa, codigo_almoxarifado,
               documento, observacao, codigo_tipo_movimentacao, especie, situacao, data_aprovacao, usuario_aprovacao)
        values (7, d, 2, 20, '2001', 'CONSUMO FILIAL', 1, 'REQ', 'A', d + time '08:30', u);
        insert into kolva_ven.requisicao_produto_item (id_requisicao_produto_item, id_requisicao_produto, id_lote_entrada,
               sequencial_produto, codigo_objeto_custo, codigo_empenho, peso, quantidade, codigo_unidade_digitada,
               valor_unitario, valor_total, usuario, origem, nome_terminal) values
         (6, 7, 64, 3, 201, 511001, 11.000, 1, 'KG', 19.10, round(19.10 * 11, 6), u, 'P', 'KOLVA');
    end if;

    if not exists (select 1 from kolva_ven.requisicao_produto where id_requisicao_produto = 8) then
        insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento, codigo_empresa, codigo_almoxarifado,
               documento, observacao, codigo_tipo_movimentacao, especie, situacao, data_aprovacao, usuario_aprovacao)
        values (8, d - 20, 1, 11, '1008', 'EMBALAGENS DA EXPEDIÇÃO', 4, 'OSA', 'A', d - 20 + time '08:00', u);
        insert into kolva_ven.requisicao_produto_item (id_requisicao_produto_item, id_requisicao_produto, id_lote_entrada,
               sequencial_produto, codigo_objeto_custo, codigo_empenho, peso, quantidade, codigo_unidade_digitada,
               valor_unitario, valor_total, usuario, origem, nome_terminal) values
         (7, 8, 34, 2, 103, 311002, 19.900, 1, 'KG', 42.00, round(42.00 * 19.9, 6), u, 'T', 'KOLVA');
        update kolva_ven.requisicao_produto
           set situacao = 'F', data_fechamento = d - 19 + time '17:00', usuario_fechamento = u,
               data_reabertura = null, usuario_reabertura = null
         where id_requisicao_produto = 8;
    end if;
end $$;

-- Keys drawn by the module continue after the demo's.
select setval('kolva_ven.sq_requisicao_produto',
              greatest((select last_value from kolva_ven.sq_requisicao_produto),
                       (select coalesce(max(id_requisicao_produto), 1) from kolva_ven.requisicao_produto where id_requisicao_produto < 1000000))) \g /dev/null
select setval('kolva_ven.sq_requisicao_produto_item',
              greatest((select last_value from kolva_ven.sq_requisicao_produto_item),
                       (select coalesce(max(id_requisicao_produto_item), 1) from kolva_ven.requisicao_produto_item where id_requisicao_produto_item < 1000000))) \g /dev/null

commit;
